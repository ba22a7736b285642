#include <iostream>

// The browser front end of 青禾: serves the papers of the data folder over HTTP.
int main() {
  std::cerr << "qinghe-web: not built yet" << std::endl;
  return 1;
}
