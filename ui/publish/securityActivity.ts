/**
 * The one security action under way, shared by every security panel of the page. An encryption
 * keeps running when its panel goes away (the author switched views); a panel shown meanwhile
 * must not start a second one on the same folder, so the claim lives here and not in a panel.
 */
import { createPageClaim } from "./pageClaim";

export type SecurityAction = "encrypt" | "decrypt" | "keys";

const securityAction = createPageClaim<SecurityAction>();

/** Takes the page's only slot for `action`; false when another action holds it. */
export const claimSecurityAction = (action: SecurityAction): boolean => securityAction.claim(action);

export const releaseSecurityAction = (action: SecurityAction): void => securityAction.release(action);

/** The action under way anywhere on the page, or null. */
export const useRunningSecurityAction = (): SecurityAction | null => securityAction.useHolder();
