/* The command interpreter the benchmark starts in place of the real one: a static program
 * that does nothing, so that starting it costs QuillBox and the floor the same, and little. */
int main(void) {
    return 0;
}
