#include "sources/FrameSequence.h"
