#pragma once

// The window's fonts are the Windows fonts "MS Sans Serif" and "Courier New",
// which this system lacks: they are mapped to the metric-compatible Liberation
// fonts, so the layout and the log's fixed pitch hold.
void mapWindowsFonts();
