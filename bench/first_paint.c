/* A GTK module for bench/run.sh (GTK_MODULES=<path of this library>): writes the wall-clock
   time (seconds since the epoch) of the first drawing of a web view whose page has been
   loaded into the file named by ZENTRIM_FIRST_PAINT, then stays out of the way. The web view's
   type is looked up by name, so the program may load WebKitGTK whenever it likes. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static gboolean painted = FALSE;

static gboolean on_draw(GSignalInvocationHint* hint, guint n_values, const GValue* values, gpointer data)
{
    (void)hint;
    (void)data;
    if (painted || n_values < 1)
        return !painted;
    GObject* widget = g_value_get_object(&values[0]);
    GType view = g_type_from_name("WebKitWebView");
    if (!widget || view == 0 || !g_type_is_a(G_OBJECT_TYPE(widget), view))
        return TRUE;
    gboolean loading = TRUE;
    gchar* uri = NULL;
    g_object_get(widget, "is-loading", &loading, "uri", &uri, NULL);
    const gboolean page = !loading && uri && g_str_has_prefix(uri, "file:");
    g_free(uri);
    if (!page)
        return TRUE;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const char* path = getenv("ZENTRIM_FIRST_PAINT");
    FILE* out = path ? fopen(path, "w") : NULL;
    if (out) {
        fprintf(out, "%ld.%09ld\n", (long)now.tv_sec, now.tv_nsec);
        fclose(out);
    }
    painted = TRUE;
    return FALSE;   /* the hook goes */
}

G_MODULE_EXPORT void gtk_module_init(gint* argc, gchar*** argv)
{
    (void)argc;
    (void)argv;
    guint draw = g_signal_lookup("draw", GTK_TYPE_WIDGET);
    if (draw != 0)
        g_signal_add_emission_hook(draw, 0, on_draw, NULL, NULL);
}
