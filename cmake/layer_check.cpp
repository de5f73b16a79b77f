// Linked with one whole layer and the layers below it: it only has to link.
int main() { return 0; }
