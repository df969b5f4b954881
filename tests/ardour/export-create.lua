-- A session at the clip's rate on the dummy backend: a mono track into the
-- plug-in, parameters set through the host (at the host's numbers), nothing
-- on the track's input.
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
local s = create_session("@DIR@/session", "session", @RATE@)
assert(s, "no session")
local t = s:new_audio_track(1, 2, nil, 1, "Guitar", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local p = ARDOUR.LuaAPI.new_plugin(s, "@PLUGIN@", ARDOUR.PluginType.@TYPE@, "")
assert(not p:isnil(), "the host does not know the plug-in")
assert(t:add_processor_by_index(p, 0, nil, true) == 0, "insert failed")
-- With a MIDI source in the test (the plug-in with MIDI): it goes first.
if "@SOURCE@" ~= "" then
  local m = ARDOUR.LuaAPI.new_luaproc(s, "@SOURCE@")
  assert(not m:isnil(), "the host does not know the MIDI source")
  assert(t:add_processor_by_index(m, 0, nil, true) == 0, "insert of the MIDI source failed")
  m:activate()
end
for id, v in pairs(@PARAMS@) do
  assert(ARDOUR.LuaAPI.set_processor_param(p, id, v), "set parameter " .. id)
end
-- The host's auto-connect thread walks the new track's connections while
-- it settles the latencies; a disconnection during that walk crashes this
-- host build now and then. Let it settle first.
ARDOUR.LuaAPI.usleep(1000000)
t:input():disconnect_all(nil)
-- The host hands the values to the processor in its next cycles; the state
-- it saves is the processor's.
ARDOUR.LuaAPI.usleep(500000)
s:save_state("", false, false, false, false, false)
close_session()
print("saved")
