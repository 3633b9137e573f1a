#pragma once
// The children the back end is waiting for, each the leader of its own process group, so that
// closing the application ends them: a converter left behind would run on with no one to read
// its answer. `run_process` enlists and discharges them; the shell ends them as it exits.
#include <sys/types.h>

#include <chrono>

namespace velmora {

// How long ended children get to go on their own before they are killed.
inline constexpr std::chrono::milliseconds child_end_grace{2000};

// Records a child whose group the caller waits for. False once the application is closing:
// the caller then ends the child at once.
bool enlist_running_child(pid_t group);

// Forgets the child. Called before it is reaped, so that a group number is never signalled
// once the system may have given it to another process.
void discharge_running_child(pid_t group);

// Whether the application is closing and every child is to end.
bool running_children_must_end();

// Ends every child still waited for: each group is asked to stop (SIGTERM), and those still
// there after `grace` are killed. Children that start afterwards are ended as they start.
void end_running_children(std::chrono::milliseconds grace = child_end_grace);

}  // namespace velmora
