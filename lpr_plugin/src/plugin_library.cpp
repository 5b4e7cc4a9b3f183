// The shared library the host loads: every object of lpr_plugin_core is linked in whole.
