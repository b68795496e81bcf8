#include "sources/FrameSource.h"
