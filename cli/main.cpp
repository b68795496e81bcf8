/*
 * Passes the program's arguments to RunFrameLoom and returns its result as exit status.
 */
#include "cli/CommandLine.h"

int main(int argc, char **argv) { return RunFrameLoom(argc, argv); }
