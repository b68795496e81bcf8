#pragma once

enum { MaxSourceListLength = 10000, MaxOutputNameLength = 1000 };

// The program: prints the banner, the usage text without arguments, joins every
// argument but the last with ";" into the source list and composes it into the
// sheet named by the last. A command line of more than one argument whose first
// starts with "--" begins with options (--help lists them). Returns the exit
// status: 0 when the run succeeded or nothing was asked to be composed, 1 when
// anything failed, 2 for an unknown option or an option with a bad value.
int RunFrameLoom(int ArgumentCount, char **Arguments);
