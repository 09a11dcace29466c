#include "app/laid_out_width_request.h"

#include <vector>

namespace {

using WidthRequest = void (*)(GtkWidget*, gint*, gint*);

// The width request a widget class made before it was wrapped; one entry per wrapped class.
struct ClassRequest {
  GtkWidgetClass* widget_class;
  WidthRequest width;
};

std::vector<ClassRequest>& wrapped_classes() {
  static std::vector<ClassRequest> classes;
  return classes;
}

// The wrapped class widget is an instance of, itself or the nearest ancestor: a class made
// from a wrapped one copies the wrapped request.
const ClassRequest* request_of(GtkWidget* widget) {
  for (gpointer cls = GTK_WIDGET_GET_CLASS(widget); cls; cls = g_type_class_peek_parent(cls))
    for (const ClassRequest& entry : wrapped_classes())
      if (entry.widget_class == cls) return &entry;
  return nullptr;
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

void answer_width(GtkWidget* widget, gint* minimum, gint* natural) {
  GtkIconView* view = GTK_ICON_VIEW(widget);
  const LaidOut* laid_out = laid_out_of(widget);
  GtkTreeModel* model = gtk_icon_view_get_model(view);
  const gint items = model ? gtk_tree_model_iter_n_children(model, nullptr) : 0;
  if (!laid_out || laid_out->item_width <= 0 || items == 0 || gtk_icon_view_get_columns(view) > 0 ||
      gtk_icon_view_get_item_width(view) < 0) {
    if (const ClassRequest* original = request_of(widget))
      original->width(widget, minimum, natural);
    return;
  }
  // As the view itself works it out: one item as the least, all of them in one row at best.
  const gint margins = 2 * gtk_icon_view_get_margin(view);
  const gint spacing = gtk_icon_view_get_column_spacing(view);
  if (minimum) *minimum = laid_out->item_width + margins;
  if (natural) *natural = laid_out->item_width * items + spacing * (items - 1) + margins;
}

void after_layout(GtkWidget* widget, GdkRectangle*, gpointer data) {
  auto* laid_out = static_cast<LaidOut*>(data);
  const gint width = item_width_laid_out(GTK_ICON_VIEW(widget));
  if (width == laid_out->item_width) return;
  laid_out->item_width = width;
  if (width > 0) gtk_widget_queue_resize(widget);
}

}  // namespace

void answer_width_from_layout(GtkIconView* view) {
  GtkWidget* widget = GTK_WIDGET(view);
  if (laid_out_of(widget)) return;
  GtkWidgetClass* widget_class = GTK_WIDGET_GET_CLASS(widget);
  const ClassRequest* known = request_of(widget);
  if (!known || known->widget_class != widget_class) {
    wrapped_classes().push_back({widget_class, widget_class->get_preferred_width});
    widget_class->get_preferred_width = &answer_width;
  }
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
