/*
 * Passes the process's arguments to run_cli and returns its exit code.
 */
#include "frontend/cli/cli.h"

int main(int argc, char** argv) { return frontend::run_cli(argc, argv); }
