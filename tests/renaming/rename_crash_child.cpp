// Runs one real batch (or a batch and then its undo) on a folder and stops itself with
// SIGSTOP just before a chosen step, so that the test that started it can kill it there.
//
// Usage: rename_crash_child FOLDER apply|undo to_temporary|to_final INDEX OLD NEW [OLD NEW]...
//        rename_crash_child FOLDER recover INDEX   (stops before the recovery's rename INDEX)
// Exits with 3 if the chosen step never came, 2 on bad arguments.

#include <signal.h>

#include <string>
#include <vector>

#include "renaming/batch_recovery.h"
#include "renaming/rename_batch.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[2]) == "recover") {
    const std::size_t index = std::stoul(argv[3]);
    recover_interrupted_batch(argv[1], [index](std::size_t move) {
      if (move == index) ::raise(SIGSTOP);
    });
    return 3;
  }
  if (argc < 7 || (argc - 5) % 2 != 0) return 2;
  const std::string folder = argv[1];
  const std::string mode = argv[2];
  const std::string step_name = argv[3];
  if ((mode != "apply" && mode != "undo") ||
      (step_name != "to_temporary" && step_name != "to_final"))
    return 2;
  const MoveStep step = step_name == "to_final" ? MoveStep::to_final : MoveStep::to_temporary;
  const std::size_t index = std::stoul(argv[4]);
  std::vector<RenameAction> plan;
  for (int i = 5; i + 1 < argc; i += 2)
    plan.push_back({folder + "/" + argv[i], folder + "/" + argv[i + 1], {}});

  BatchOptions stop;
  stop.before_step = [step, index](MoveStep s, std::size_t i) {
    if (s == step && i == index) ::raise(SIGSTOP);
  };
  if (mode == "apply") {
    apply_rename_plan(plan, stop);
  } else {
    const BatchResult done = apply_rename_plan(plan);
    undo_rename_step(done.recorded.actions, stop);
  }
  return 3;
}
