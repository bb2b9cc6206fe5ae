#include "platform/control_appearance.h"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

namespace installer::platform {

namespace {

// Applied at application priority, above any theme rule for any state (hover, active, focus,
// disabled), so the theme cannot draw a frame, a highlight or a focus outline.
constexpr const char* kFlatCommon =
    "* { padding: 0; margin: 0; border-style: none; border-width: 0; border-radius: 0;"
    " box-shadow: none; background-image: none; min-height: 0; min-width: 0;"
    " outline-style: none; outline-width: 0; -gtk-icon-effect: none; -gtk-icon-shadow: none;"
    " text-shadow: none; }";
constexpr const char* kFlatButton = "* { background-color: transparent; opacity: 1; }";

GtkCssProvider* makeProvider(const char* css) {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    return provider;
}

void applyProvider(wxWindow& window, GtkCssProvider* provider) {
    auto* widget = static_cast<GtkWidget*>(window.GetHandle());
    if (widget == nullptr) {
        return;
    }
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Providers live for the whole process; style contexts keep their own references.
GtkCssProvider* commonProvider() {
    static GtkCssProvider* provider = makeProvider(kFlatCommon);
    return provider;
}

GtkCssProvider* buttonProvider() {
    static GtkCssProvider* provider = makeProvider(kFlatButton);
    return provider;
}

}  // namespace

void flattenImageButton(wxWindow& button) {
    applyProvider(button, commonProvider());
    applyProvider(button, buttonProvider());
}

void flattenTextEntry(wxWindow& entry) {
    applyProvider(entry, commonProvider());
}

double textDotsPerInch(wxWindow& control) {
    constexpr double kDefaultResolution = 96.0;
    auto* widget = static_cast<GtkWidget*>(control.GetHandle());
    if (widget != nullptr) {
        // The widget's layout context carries the resolution its text is rendered at; a
        // negative value means pango's default.
        const double resolution =
            pango_cairo_context_get_resolution(gtk_widget_get_pango_context(widget));
        if (resolution > 0) {
            return resolution;
        }
    }
    GdkScreen* screen = gdk_screen_get_default();
    const double resolution = screen != nullptr ? gdk_screen_get_resolution(screen) : -1.0;
    return resolution > 0 ? resolution : kDefaultResolution;
}

}  // namespace installer::platform
