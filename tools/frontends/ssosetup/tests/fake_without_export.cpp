// A library named like dirbind that lacks the set-up's export.
extern "C" __attribute__((visibility("default"))) int SomethingElse() {
  return 0;
}
