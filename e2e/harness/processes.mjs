// The processes of a running application as the system sees them: its web process and what
// memory it holds.
import { readdirSync, readFileSync } from "node:fs";

// The web process started by the application: a child whose name is WebKit's web process.
export function webProcessOf(pid) {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (parent === pid && name.startsWith("WebKitWebProces")) return Number(entry);
    } catch {
      // A process that ended meanwhile.
    }
  }
  throw new Error("no web process found");
}

// Resident memory in KiB: the highest so far and the present.
export function memoryOf(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const kib = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, "m").exec(status)?.[1] ?? 0);
  return { peak: kib("VmHWM"), now: kib("VmRSS") };
}

// The name the system gives a process ("" once it has ended).
export function processName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
}

// The application's process and every process below it (WebKit's web and network processes,
// and the programs it runs, such as a grammar checker).
export function processTreeOf(pid) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // A process that ended meanwhile.
    }
  }
  const tree = [];
  for (const queue = [pid]; queue.length > 0; ) {
    const next = queue.shift();
    tree.push(next);
    queue.push(...(children.get(next) ?? []));
  }
  return tree;
}

// Proportional memory in KiB of a set of processes: pages shared between them counted once.
export function pssOf(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      total += Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))?.[1] ?? 0);
    } catch {
      // A process that ended meanwhile.
    }
  }
  return total;
}
