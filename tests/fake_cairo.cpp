// A library that stands where cairo is looked for but holds none of its
// calls, so that drawing must fail with a reason and write nothing.
extern "C" int zorbel_fake_cairo() { return 0; }
