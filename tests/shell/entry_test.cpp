#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "fake_host.h"

using namespace testhost;

// Hosts were compiled against the published layouts; a shifted field here
// would only show as a crash in someone's DAW.
TEST(Abi, LayoutsMatchThePublishedOnes) {
    static_assert(sizeof(clap_event_header_t) == 16);
    static_assert(sizeof(clap_event_param_value_t) == 56);
    static_assert(offsetof(clap_event_param_value_t, cookie) == 24);
    static_assert(offsetof(clap_event_param_value_t, note_id) == 32);
    static_assert(offsetof(clap_event_param_value_t, key) == 40);
    static_assert(offsetof(clap_event_param_value_t, value) == 48);
    static_assert(sizeof(clap_event_param_gesture_t) == 20 && offsetof(clap_event_param_gesture_t, param_id) == 16);
    static_assert(sizeof(clap_event_transport_t) == 104 && offsetof(clap_event_transport_t, bar_number) == 96);
    static_assert(sizeof(clap_audio_buffer_t) == 32 && offsetof(clap_audio_buffer_t, constant_mask) == 24);
    static_assert(sizeof(clap_process_t) == 64 && offsetof(clap_process_t, audio_inputs_count) == 40 &&
                  offsetof(clap_process_t, out_events) == 56);
    static_assert(sizeof(clap_param_info_t) == 1320 && offsetof(clap_param_info_t, name) == 16 &&
                  offsetof(clap_param_info_t, min_value) == 1296);
    static_assert(sizeof(clap_audio_port_info_t) == 288 && offsetof(clap_audio_port_info_t, port_type) == 272 &&
                  offsetof(clap_audio_port_info_t, in_place_pair) == 280);
    static_assert(sizeof(clap_audio_port_configuration_request_t) == 32 &&
                  offsetof(clap_audio_port_configuration_request_t, port_type) == 16);
    static_assert(sizeof(clap_plugin_descriptor_t) == 88 && offsetof(clap_plugin_descriptor_t, features) == 80);
    static_assert(sizeof(clap_plugin_t) == 96 && offsetof(clap_plugin_t, on_main_thread) == 88);
    static_assert(sizeof(clap_host_t) == 88 && offsetof(clap_host_t, request_callback) == 80);
    static_assert(sizeof(clap_plugin_entry_t) == 40);
    static_assert(sizeof(clap_plugin_gui_t) == 15 * sizeof(void *));
    static_assert(sizeof(clap_window_t) == 16);
    static_assert(sizeof(clap_gui_resize_hints_t) == 12);
    static_assert(sizeof(clap_universal_plugin_id_t) == 16 && sizeof(clap_timestamp) == 8);
    static_assert(sizeof(clap_preset_discovery_metadata_receiver_t) == 11 * sizeof(void *));
    static_assert(offsetof(clap_preset_discovery_metadata_receiver_t, begin_preset) == 16 &&
                  offsetof(clap_preset_discovery_metadata_receiver_t, set_description) == 56 &&
                  offsetof(clap_preset_discovery_metadata_receiver_t, add_extra_info) == 80);
    static_assert(sizeof(clap_preset_discovery_filetype_t) == 24 &&
                  offsetof(clap_preset_discovery_filetype_t, file_extension) == 16);
    static_assert(sizeof(clap_preset_discovery_location_t) == 32 &&
                  offsetof(clap_preset_discovery_location_t, name) == 8 &&
                  offsetof(clap_preset_discovery_location_t, kind) == 16 &&
                  offsetof(clap_preset_discovery_location_t, location) == 24);
    static_assert(sizeof(clap_preset_discovery_soundpack_t) == 64 &&
                  offsetof(clap_preset_discovery_soundpack_t, release_timestamp) == 56);
    static_assert(sizeof(clap_preset_discovery_provider_descriptor_t) == 40 &&
                  offsetof(clap_preset_discovery_provider_descriptor_t, id) == 16);
    static_assert(sizeof(clap_preset_discovery_provider_t) == 48 &&
                  offsetof(clap_preset_discovery_provider_t, get_metadata) == 32);
    static_assert(sizeof(clap_preset_discovery_indexer_t) == 88 &&
                  offsetof(clap_preset_discovery_indexer_t, indexer_data) == 48 &&
                  offsetof(clap_preset_discovery_indexer_t, declare_location) == 64);
    static_assert(sizeof(clap_preset_discovery_factory_t) == 24);
    static_assert(CLAP_PRESET_DISCOVERY_LOCATION_FILE == 0 && CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN == 1);
    static_assert(sizeof(clap_plugin_preset_load_t) == 8 && sizeof(clap_host_preset_load_t) == 16);
    static_assert(sizeof(clap_plugin_tail_t) == 8);
    static_assert(sizeof(clap_remote_controls_page_t) == 552 && offsetof(clap_remote_controls_page_t, page_id) == 256 &&
                  offsetof(clap_remote_controls_page_t, param_ids) == 516 &&
                  offsetof(clap_remote_controls_page_t, is_for_preset) == 548);
    static_assert(sizeof(clap_audio_ports_config_t) == 304 &&
                  offsetof(clap_audio_ports_config_t, has_main_input) == 268 &&
                  offsetof(clap_audio_ports_config_t, main_input_port_type) == 280 &&
                  offsetof(clap_audio_ports_config_t, main_output_port_type) == 296);
    static_assert(sizeof(clap_plugin_audio_ports_config_t) == 24 && sizeof(clap_plugin_audio_ports_config_info_t) == 16);
    static_assert(CLAP_PARAM_IS_STEPPED + CLAP_PARAM_IS_AUTOMATABLE + CLAP_PARAM_IS_ENUM == 0x10021);
    SUCCEED();
}

TEST(Entry, FactoryAndDescriptor) {
    EXPECT_EQ(clap_entry.clap_version.major, 1u);
    EXPECT_EQ(clap_entry.clap_version.minor, 2u);
    EXPECT_EQ(clap_entry.clap_version.revision, 10u);
    EXPECT_TRUE(clap_entry.init("/nowhere"));
    EXPECT_NE(clap_entry.get_factory("clap.preset-discovery-factory/2"), nullptr);
    EXPECT_EQ(clap_entry.get_factory("clap.preset-discovery-factory/draft-2"),
              clap_entry.get_factory("clap.preset-discovery-factory/2"));
    EXPECT_EQ(clap_entry.get_factory("clap.preset-discovery-factory/1"), nullptr);
    EXPECT_EQ(clap_entry.get_factory("clap.plugin-factory.x"), nullptr);
    auto *f = factory();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->get_plugin_count(f), 1u);
    EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
    const clap_plugin_descriptor_t *d = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "Zorvane ZRV-100 Guitar Amp");
    EXPECT_STREQ(d->vendor, "quillfen");
    EXPECT_STREQ(d->version, ZRV_VERSION);
    ASSERT_NE(d->url, nullptr);
    EXPECT_STREQ(d->url, "");
    EXPECT_STREQ(d->manual_url, "");
    EXPECT_STREQ(d->support_url, "");
    std::string feats;
    for (auto *p = d->features; *p; ++p) feats += std::string(*p) + ";";
    EXPECT_EQ(feats, "audio-effect;distortion;stereo;");
    clap_entry.deinit();
}

TEST(Entry, CreateChecksTheIdAndNeedsNoHostExtensions) {
    FakeHost h;
    h.offerParams = h.offerTimer = false;
    auto *f = factory();
    EXPECT_EQ(f->create_plugin(f, &h.host, "com.example.other"), nullptr);
    EXPECT_EQ(f->create_plugin(f, &h.host, ""), nullptr);
    // A scanner's throw-away instance: created, initialised, destroyed, nothing offered.
    Instance in(&h.host);
    ASSERT_NE(in.p, nullptr);
    EXPECT_EQ(in.p->desc, f->get_plugin_descriptor(f, 0));
    EXPECT_EQ(h.callbacks, 0);
}

TEST(Entry, ExtensionLookup) {
    FakeHost h;
    Instance in(&h.host);
    // Every id the README lists, and the compatibility ids of the drafts.
    const char *offered[] = {"clap.timer-support",
                             "clap.latency",
                             "clap.tail",
                             "clap.params",
                             "clap.audio-ports",
                             "clap.configurable-audio-ports/1",
                             "clap.audio-ports-config",
                             "clap.audio-ports-config-info/1",
                             "clap.state",
                             "clap.preset-load/2",
                             "clap.remote-controls/2",
                             "clap.render",
                             "clap.note-ports"};
    for (const char *id : offered) EXPECT_NE(in.p->get_extension(in.p, id), nullptr) << id;
    const char *compat[][2] = {{"clap.configurable-audio-ports.draft1", "clap.configurable-audio-ports/1"},
                               {"clap.audio-ports-config-info/draft-0", "clap.audio-ports-config-info/1"},
                               {"clap.preset-load.draft/2", "clap.preset-load/2"},
                               {"clap.remote-controls.draft/2", "clap.remote-controls/2"}};
    for (auto &c : compat) EXPECT_EQ(in.p->get_extension(in.p, c[0]), in.p->get_extension(in.p, c[1])) << c[0];
    const char *absent[] = {"clap.audio-ports-config-info", "clap.preset-load", "clap.params.x",
                            "clap"};
    for (const char *id : absent) EXPECT_EQ(in.p->get_extension(in.p, id), nullptr) << id;
}
