// The style and script of the gallery page, kept apart from the code that
// writes its HTML and data.
#pragma once

extern const char kGalleryStyle[];
extern const char kGalleryScript[];
