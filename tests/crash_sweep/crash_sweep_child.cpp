// Runs one batch, undo or recovery on a folder in a process of its own, under the preloaded
// file-system shim (fs_shim.h), whose environment says where to stop or fail. The shim counts
// only the calls of the operation swept: for an undo, the batch it takes back runs first,
// uncounted.
//
// Usage: crash_sweep_child FOLDER apply|undo OLD NEW [OLD NEW]...
//        crash_sweep_child FOLDER recover
// Exits with 0 when the operation ended, 4 when the shim is not preloaded, 2 on bad arguments.

#include <dlfcn.h>

#include <string>
#include <vector>

#include "renaming/batch_recovery.h"
#include "renaming/rename_batch.h"

int main(int argc, char** argv) {
  const auto arm = reinterpret_cast<void (*)()>(::dlsym(RTLD_DEFAULT, "quenbrell_fs_shim_arm"));
  if (!arm) return 4;
  if (argc < 3) return 2;
  const std::string folder = argv[1];
  const std::string op = argv[2];
  if (op == "recover" && argc == 3) {
    arm();
    recover_interrupted_batch(folder);
    return 0;
  }
  if ((op != "apply" && op != "undo") || argc < 5 || (argc - 3) % 2 != 0) return 2;
  std::vector<RenameAction> plan;
  for (int i = 3; i + 1 < argc; i += 2) {
    RenameAction action;
    action.old_path = folder + "/" + argv[i];
    action.new_path = folder + "/" + argv[i + 1];
    plan.push_back(action);
  }
  if (op == "apply") {
    arm();
    apply_rename_plan(plan);
  } else {
    const BatchResult done = apply_rename_plan(plan);
    arm();
    undo_rename_step(done.recorded.actions);
  }
  return 0;
}
