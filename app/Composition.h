#pragma once

class CBitmapImage;

// Composes every ";"-separated source spec of SourceList, strip below strip, into
// one sheet and saves it as a BMP file under OutputName. Stops at the first empty
// spec. True when every spec succeeded and the sheet was written; false, nothing
// saved, at the first failing spec, and false when the save fails.
bool ComposeSheet(const char *SourceList, const char *OutputName);

// Echoes one source spec and draws its strip on Sheet at the cursor, unless the
// spec names its own target position. On success the cursor moves to the strip's
// left edge, one strip lower; on failure it stays and the reason is printed.
bool AddSource(const char *Spec, CBitmapImage &Sheet, int &CursorX, int &CursorY);
