// Placeholder until the command line lands.
#include "frontend/cli.h"
namespace frontend {
int run_cli(int, char**) { return 0; }
}  // namespace frontend
