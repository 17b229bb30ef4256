// The tools library: XM writer, RLZ encoder and the default show data generator live
// beside this file.
namespace tools {}
