#pragma once

enum { MaxSourceListLength = 10000, MaxOutputNameLength = 1000 };

// The program: prints the banner, the usage text without arguments, joins every
// source argument with ";" into the source list and composes it into the sheet
// that the output argument names. A line in which any argument is a known option
// may put its options anywhere (ReadOptions says how it is read; --help lists
// them), and --help and --version answer there wherever they stand, composing
// nothing. Returns the exit status: 0 when the run succeeded, answered a question
// or was a classic line asked to compose nothing, 1 when anything failed, a
// strict run warned or a line with options wrote no sheet, 2 for an unknown
// option, an option with a bad value or one given twice, or outputs that name
// one file.
int RunFrameLoom(int ArgumentCount, char **Arguments);
