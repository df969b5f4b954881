-- A new session on the dummy backend: the mono plug-in on a mono track, two
-- parameters set through the host, the transport rolled, the session saved.
-- The host numbers an LV2 plug-in's control ports, outputs included: 0 is
-- the latency, 1 the free-wheeling port, then the parameters in their order.
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
local s = create_session("@DIR@/session", "session", 48000)
assert(s, "no session")
local t = s:new_audio_track(1, 2, nil, 1, "Guitar", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local p = ARDOUR.LuaAPI.new_plugin(s, "@URI@", ARDOUR.PluginType.LV2, "")
assert(not p:isnil(), "the host does not know the plug-in")
assert(t:add_processor_by_index(p, 0, nil, true) == 0, "insert failed")
assert(ARDOUR.LuaAPI.set_processor_param(p, 4, 8.0), "set Bass")
assert(ARDOUR.LuaAPI.set_processor_param(p, 10, 0), "set Channel")
s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(1000000)
s:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(200000)
print("rolled", s:transport_sample() > 0)
s:save_state("", false, false, false, false, false)
close_session()
print("saved")
