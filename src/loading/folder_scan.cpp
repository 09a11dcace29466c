#include "loading/folder_scan.h"
