// The plot help's checklist of narrative steps, its story models, and the canvas it can add once
// at the end of intrigues.org.

export interface PlotStep {
  title: string;
  theory: string;
  description: string;
  prompts: [string, string, string];
}

export interface PlotModel {
  name: string;
  note: string;
}

export const PLOT_STEPS: readonly PlotStep[] = [
  {
    title: "Situation initiale",
    theory: "structure classique",
    description: "Présenter le monde, le ton, le manque ou la tension déjà présente avant que l'histoire ne bascule.",
    prompts: [
      "Qu'est-ce qui paraît normal au début ?",
      "Quel désir ou malaise existe déjà chez le personnage principal ?",
      "Quelle promesse narrative le premier chapitre doit-il poser ?",
    ],
  },
  {
    title: "Élément déclencheur",
    theory: "inciting incident",
    description: "Un événement rend l'immobilité impossible et force le personnage à réagir.",
    prompts: [
      "Qu'est-ce qui arrive et ne peut pas être ignoré ?",
      "Qui provoque l'événement : hasard, adversaire, choix du héros ?",
      "Que perd le personnage s'il refuse d'agir ?",
    ],
  },
  {
    title: "Premier tournant",
    theory: "trois actes",
    description: "Le personnage prend une décision qui l'engage vraiment dans l'intrigue principale.",
    prompts: [
      "Quelle porte se ferme derrière lui ?",
      "Quel nouvel objectif concret poursuit-il ?",
      "Quelle règle du monde comprend-on à ce moment-là ?",
    ],
  },
  {
    title: "Progression et complications",
    theory: "try/fail cycle",
    description: "Les tentatives successives produisent des gains partiels, des erreurs, des révélations et des coûts.",
    prompts: [
      "Quelle tentative échoue, et pourquoi ?",
      "Que découvre-t-on qui change le sens du conflit ?",
      "Comment l'antagonisme devient-il plus précis ?",
    ],
  },
  {
    title: "Point médian",
    theory: "midpoint / révélation centrale",
    description: "Une victoire trompeuse, une défaite majeure ou une révélation réoriente l'histoire.",
    prompts: [
      "Quelle vérité nouvelle change la stratégie du personnage ?",
      "Le protagoniste devient-il plus actif après ce point ?",
      "Qu'est-ce qui augmente l'urgence ?",
    ],
  },
  {
    title: "Crise",
    theory: "dark night of the soul",
    description: "Le conflit atteint un point de rupture : le personnage doit abandonner une illusion ou payer un prix.",
    prompts: [
      "Quelle croyance du personnage ne tient plus ?",
      "Quelle perte rend le retour en arrière impossible ?",
      "Quel choix moral ou affectif devient nécessaire ?",
    ],
  },
  {
    title: "Climax",
    theory: "résolution du conflit dramatique",
    description: "Le choix décisif confronte le désir, le besoin profond et la force opposée.",
    prompts: [
      "Quelle action prouve l'évolution du personnage ?",
      "Quelle question dramatique reçoit sa réponse ?",
      "Qu'est-ce qui est gagné, perdu ou transformé ?",
    ],
  },
  {
    title: "Dénouement",
    theory: "nouvel équilibre",
    description: "Montrer les conséquences du climax et l'état du monde après la transformation.",
    prompts: [
      "Qu'est-ce qui a changé concrètement ?",
      "Quelle image finale résume le trajet émotionnel ?",
      "Quelle intrigue secondaire doit encore être refermée ?",
    ],
  },
];

export const PLOT_MODELS: readonly PlotModel[] = [
  { name: "Trois actes", note: "Installation, confrontation, résolution. Simple et robuste pour vérifier le rythme global." },
  { name: "Voyage du héros", note: "Appel, seuil, épreuves, mort symbolique, retour transformé. Utile pour les récits initiatiques." },
  { name: "Flocon", note: "Partir d'une phrase, puis élargir en paragraphes, scènes, fiches personnages et synopsis." },
  {
    name: "Save the Cat / beat sheet",
    note: "Suite de jalons très concrets pour équilibrer promesse, bascule, midpoint, crise et final.",
  },
  {
    name: "Kishotenketsu",
    note: "Ouverture, développement, twist, conclusion. Intéressant quand le conflit frontal n'est pas central.",
  },
];

export const PLOT_CANVAS_HEADING = "* Canevas d'intrigue";

/** The canvas as a text starting with a line break (trimmed when inserted). */
export function plotCanvasTemplate(): string {
  const lines = [
    "",
    PLOT_CANVAS_HEADING,
    ":PROPERTIES:",
    ":TYPE: aide-intrigue",
    ":END:",
    "",
    "Objectif dramatique :",
    "- ",
    "",
    "Conflit principal :",
    "- ",
    "",
    "Enjeu :",
    "- ",
  ];
  PLOT_STEPS.forEach((step, k) => {
    lines.push(
      "",
      `** ${k + 1}. ${step.title}`,
      ":PROPERTIES:",
      `:THEORIE: ${step.theory}`,
      ":END:",
      "",
      step.description,
      "",
      "Questions :",
      ...step.prompts.map((prompt) => `- ${prompt}`),
      "",
      "Notes :",
      "- ",
    );
  });
  return lines.join("\n") + "\n";
}

export function hasPlotCanvas(intrigues: string): boolean {
  return intrigues.includes(PLOT_CANVAS_HEADING);
}

/** The plots text with the canvas added at its end; everything already there is kept as it is. */
export function withPlotCanvas(intrigues: string): string {
  const separator = intrigues.trim() === "" ? "" : "\n\n";
  return intrigues + separator + plotCanvasTemplate().trim() + "\n";
}
