// The widget's screen device: the device bookkeeping of fsm_screen.h drawing with Xlib
// and Tk's font calls on the widget's pixmap.
#pragma once

#include <tk.h>

struct ScreenDevice;

/// A device for the widget's window; fonts are measured through the window even
/// while no pixmap is attached.
ScreenDevice* MorrantScreenNew(Tk_Window tkwin);
void MorrantScreenFree(ScreenDevice* device);
/// Attaches the pixmap for one redraw (the device's origin is then set by beginPage).
void MorrantScreenAttach(ScreenDevice* device, Drawable drawable);
void MorrantScreenDetach(ScreenDevice* device);
