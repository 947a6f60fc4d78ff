// Placeholder until the tester's modules are in.
int main() {
  return 0;
}
