/* The yardstick of a window at rest: a bare WebKitGTK window of Zentrim's size showing a page
   (the file named as the argument, Zentrim's start page from resources/), doing nothing else.
   It runs until it is ended. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s page.htm\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 840, 680);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    char* path = realpath(argv[1], NULL);
    if (!path) {
        perror(argv[1]);
        return 1;
    }
    char* uri = g_filename_to_uri(path, NULL, NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
    free(path);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
