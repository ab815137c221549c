/* Stands for someone else's script engine module: loading it leaves a mark
   (the file named by WAYPOST_TEST_PLANTED_MARK) and it offers no engine. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void leave_mark(void) {
  const char* mark = getenv("WAYPOST_TEST_PLANTED_MARK");
  if (mark == NULL) return;
  FILE* f = fopen(mark, "w");
  if (f != NULL) fclose(f);
}

__attribute__((visibility("default"))) void* waypost_script_engine(int version, const char* build) {
  (void)version;
  (void)build;
  return NULL;
}
