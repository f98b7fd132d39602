/* A process that does nothing, started as adauga is: the cost of a process start alone, against
 * which the fixed cost of a small run is measured. */
int main(void) {
  return 0;
}
