/*
 * Holds the GTK top-level window that services attach their dialogs to.
 */
#pragma once
#include <gtk/gtk.h>

namespace quillfern::shell {

struct NativeWindow {
  GtkWindow* window;
};

}  // namespace quillfern::shell
