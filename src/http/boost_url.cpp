// Boost.URL's compiled part, built once here so that the library stays
// header-only for the rest of the build.
#include <boost/url/src.hpp>
