// The LV2 host bundled with JUCE 7.0.5 never frees a port's scale-point collections nor the
// search path it hands to lilv; neither is ours to fix.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:lilv_port_get_scale_points\n"
           "leak:lilv_world_set_option\n";
}
