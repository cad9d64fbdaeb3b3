#pragma once

namespace ui {

// The window's face: Tahoma at 11 pixels for every widget of the application.
void UseWindowFont();

} // namespace ui
