#include "RenderTestSupport.h"
