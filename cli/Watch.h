#pragma once
#include "cli/Composition.h"

// Composing again whenever an input changes, for an artist who saves frames
// and looks at the sheet.

// Composes SourceList into OutputName as ComposeSheet does, then watches every
// input of the run through inotify (the folders that hold its frames, the
// folders and list files its sources name, and where a sequence that did not
// open would lie) and composes again when one changes: a frame written, added,
// renamed or taken away, a list file changed. Changes that come together (one
// save of many files) make one run: it waits until no change has come for a
// moment. The run's own outputs, and the hidden files of saves, are no change.
// Each run saves as ComposeSheet saves, so a run that fails leaves the outputs
// of the last good one; after the first, each says in one line on standard
// output (unless Options.Messages is null) what changed and what it saved, or
// that it failed, whose reason goes to standard error. SIGINT and SIGTERM end
// the watch, once a run that has begun is done, with status 0; they never end a
// save halfway, so no temporary stays. Returns 1 where the inputs cannot be
// watched (no inotify, say), after saying why.
int WatchAndCompose(const char *SourceList, const char *OutputName, const CComposeOptions &Options);
