#include "core/settings.h"

CSettings g_Settings;
std::vector<boost::shared_ptr<CZorbelLevel>> g_Levels;
