#include "image/StretchCopy.h"
