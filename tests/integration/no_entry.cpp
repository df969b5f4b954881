// A shared object that is not a plug-in module: it exports no clap_entry.
extern "C" __attribute__((visibility("default"))) int zrv_not_a_plugin() { return 0; }
