#include "app/laid_out_size_requests.h"

#include <vector>

namespace {

using SizeRequest = void (*)(GtkWidget*, gint*, gint*);
using SizeForSizeRequest = void (*)(GtkWidget*, gint, gint*, gint*);

// The requests a widget class made before they were wrapped; one entry per wrapped class.
struct ClassRequests {
  GtkWidgetClass* widget_class;
  SizeRequest width;
  SizeRequest height;
  SizeForSizeRequest height_for_width;
};

std::vector<ClassRequests>& wrapped_classes() {
  static std::vector<ClassRequests> classes;
  return classes;
}

// The wrapped class widget is an instance of, itself or the nearest ancestor: a class made
// from a wrapped one copies the wrapped requests.
const ClassRequests* requests_of(GtkWidget* widget) {
  for (gpointer cls = GTK_WIDGET_GET_CLASS(widget); cls; cls = g_type_class_peek_parent(cls))
    for (const ClassRequests& entry : wrapped_classes())
      if (entry.widget_class == cls) return &entry;
  return nullptr;
}

GQuark skip_quark() {
  static const GQuark quark = g_quark_from_static_string("quenbrell-skip-height-requests");
  return quark;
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

// What a view answering from its layout knows of it.
struct LaidOut {
  gint item_width = -1;  // with padding, as its items were last laid out; -1 before
  gulong allocated_id = 0;
};

GQuark laid_out_quark() {
  static const GQuark quark = g_quark_from_static_string("quenbrell-laid-out-width");
  return quark;
}

LaidOut* laid_out_of(GtkWidget* widget) {
  return static_cast<LaidOut*>(g_object_get_qdata(G_OBJECT(widget), laid_out_quark()));
}

// The width one item of view was given in its last layout, -1 with no items.
gint item_width_laid_out(GtkIconView* view) {
  GtkTreePath* first = gtk_tree_path_new_first();
  GdkRectangle item{};
  const gboolean found = gtk_icon_view_get_cell_rect(view, first, nullptr, &item);
  gtk_tree_path_free(first);
  return found && item.width > 0 ? item.width : -1;
}

// Whether the width request of widget follows from its last layout: see the header.
bool width_from_layout(GtkWidget* widget, gint& item_width, gint& items) {
  const LaidOut* laid_out = laid_out_of(widget);
  if (!laid_out || laid_out->item_width <= 0) return false;
  GtkIconView* view = GTK_ICON_VIEW(widget);
  GtkTreeModel* model = gtk_icon_view_get_model(view);
  item_width = laid_out->item_width;
  items = model ? gtk_tree_model_iter_n_children(model, nullptr) : 0;
  return items > 0 && gtk_icon_view_get_columns(view) <= 0 &&
         gtk_icon_view_get_item_width(view) >= 0;
}

void answer_width(GtkWidget* widget, gint* minimum, gint* natural) {
  gint item_width = 0;
  gint items = 0;
  if (!width_from_layout(widget, item_width, items)) {
    if (const ClassRequests* original = requests_of(widget))
      original->width(widget, minimum, natural);
    return;
  }
  // As the view itself works it out: one item as the least, all of them in one row at best.
  GtkIconView* view = GTK_ICON_VIEW(widget);
  const gint margins = 2 * gtk_icon_view_get_margin(view);
  const gint spacing = gtk_icon_view_get_column_spacing(view);
  if (minimum) *minimum = item_width + margins;
  if (natural) *natural = item_width * items + spacing * (items - 1) + margins;
}

void after_layout(GtkWidget* widget, GdkRectangle*, gpointer data) {
  auto* laid_out = static_cast<LaidOut*>(data);
  const gint width = item_width_laid_out(GTK_ICON_VIEW(widget));
  if (width == laid_out->item_width) return;
  laid_out->item_width = width;
  if (width > 0) gtk_widget_queue_resize(widget);
}

// Wraps the requests of widget's class, once per class: a widget not marked for either kind
// of answer is measured by the class's own requests.
void wrap_requests(GtkWidget* widget) {
  GtkWidgetClass* widget_class = GTK_WIDGET_GET_CLASS(widget);
  const ClassRequests* known = requests_of(widget);
  if (known && known->widget_class == widget_class) return;
  wrapped_classes().push_back({widget_class, widget_class->get_preferred_width,
                               widget_class->get_preferred_height,
                               widget_class->get_preferred_height_for_width});
  widget_class->get_preferred_width = &answer_width;
  widget_class->get_preferred_height = &answer_height;
  widget_class->get_preferred_height_for_width = &answer_height_for_width;
}

}  // namespace

void skip_unread_height_requests(GtkWidget* view) {
  if (!GTK_IS_SCROLLABLE(view)) return;
  wrap_requests(view);
  g_object_set_qdata(G_OBJECT(view), skip_quark(), GINT_TO_POINTER(1));
}

void measure_height_requests(GtkWidget* view) {
  g_object_set_qdata(G_OBJECT(view), skip_quark(), nullptr);
}

void answer_width_from_layout(GtkIconView* view) {
  GtkWidget* widget = GTK_WIDGET(view);
  if (laid_out_of(widget)) return;
  wrap_requests(widget);
  auto* laid_out = new LaidOut;
  laid_out->item_width = item_width_laid_out(view);
  g_object_set_qdata_full(G_OBJECT(widget), laid_out_quark(), laid_out,
                          [](gpointer data) { delete static_cast<LaidOut*>(data); });
  laid_out->allocated_id =
      g_signal_connect_after(widget, "size-allocate", G_CALLBACK(&after_layout), laid_out);
}

void measure_width_requests(GtkIconView* view) {
  GtkWidget* widget = GTK_WIDGET(view);
  LaidOut* laid_out = laid_out_of(widget);
  if (!laid_out) return;
  g_signal_handler_disconnect(widget, laid_out->allocated_id);
  g_object_set_qdata(G_OBJECT(widget), laid_out_quark(), nullptr);
}
