/* The yardstick of a run that fails at once: a program that does nothing but is linked
   against GTK 3, so that starting it loads the same libraries a GTK program loads. */
int main(void)
{
    return 0;
}
