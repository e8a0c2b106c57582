/* The anchor of the program start benchmark: a program that does nothing. */
int main(void) { return 0; }
