#include "app/unread_height_requests.h"

#include <vector>

namespace {

using HeightRequest = void (*)(GtkWidget*, gint*, gint*);
using HeightForWidthRequest = void (*)(GtkWidget*, gint, gint*, gint*);

// The requests a widget class made before they were wrapped; one entry per wrapped class.
struct ClassRequests {
  GtkWidgetClass* widget_class;
  HeightRequest height;
  HeightForWidthRequest height_for_width;
};

std::vector<ClassRequests>& wrapped_classes() {
  static std::vector<ClassRequests> classes;
  return classes;
}

GQuark skip_quark() {
  static const GQuark quark = g_quark_from_static_string("quenbrell-skip-height-requests");
  return quark;
}

// The wrapped class widget is an instance of, itself or the nearest ancestor: a class made
// from a wrapped one copies the wrapped requests.
const ClassRequests* requests_of(GtkWidget* widget) {
  for (gpointer cls = GTK_WIDGET_GET_CLASS(widget); cls; cls = g_type_class_peek_parent(cls))
    for (const ClassRequests& entry : wrapped_classes())
      if (entry.widget_class == cls) return &entry;
  return nullptr;
}

// Whether nobody reads widget's height request: see the header.
bool height_unread(GtkWidget* widget) {
  if (!g_object_get_qdata(G_OBJECT(widget), skip_quark())) return false;
  GtkWidget* parent = gtk_widget_get_parent(widget);
  if (!GTK_IS_SCROLLED_WINDOW(parent)) return false;
  GtkScrolledWindow* scroller = GTK_SCROLLED_WINDOW(parent);
  GtkPolicyType horizontal = GTK_POLICY_AUTOMATIC;
  GtkPolicyType vertical = GTK_POLICY_AUTOMATIC;
  gtk_scrolled_window_get_policy(scroller, &horizontal, &vertical);
  return vertical == GTK_POLICY_ALWAYS &&
         !gtk_scrolled_window_get_propagate_natural_height(scroller) &&
         gtk_widget_get_valign(widget) == GTK_ALIGN_FILL;
}

// The height the widget was last laid out at: its scrolled content's full height.
void last_laid_out_height(GtkWidget* widget, gint* minimum, gint* natural) {
  GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(widget));
  const gint height = adjustment ? static_cast<gint>(gtk_adjustment_get_upper(adjustment)) : 0;
  if (minimum) *minimum = height;
  if (natural) *natural = height;
}

void answer_height(GtkWidget* widget, gint* minimum, gint* natural) {
  if (height_unread(widget)) {
    last_laid_out_height(widget, minimum, natural);
    return;
  }
  if (const ClassRequests* original = requests_of(widget))
    original->height(widget, minimum, natural);
}

void answer_height_for_width(GtkWidget* widget, gint width, gint* minimum, gint* natural) {
  if (height_unread(widget)) {
    last_laid_out_height(widget, minimum, natural);
    return;
  }
  if (const ClassRequests* original = requests_of(widget))
    original->height_for_width(widget, width, minimum, natural);
}

}  // namespace

void skip_unread_height_requests(GtkWidget* view) {
  if (!GTK_IS_SCROLLABLE(view)) return;
  GtkWidgetClass* widget_class = GTK_WIDGET_GET_CLASS(view);
  const ClassRequests* known = requests_of(view);
  if (!known || known->widget_class != widget_class) {
    wrapped_classes().push_back({widget_class, widget_class->get_preferred_height,
                                 widget_class->get_preferred_height_for_width});
    widget_class->get_preferred_height = &answer_height;
    widget_class->get_preferred_height_for_width = &answer_height_for_width;
  }
  g_object_set_qdata(G_OBJECT(view), skip_quark(), GINT_TO_POINTER(1));
}

void measure_height_requests(GtkWidget* view) {
  g_object_set_qdata(G_OBJECT(view), skip_quark(), nullptr);
}
