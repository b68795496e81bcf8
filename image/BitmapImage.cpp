#include "image/BitmapImage.h"
