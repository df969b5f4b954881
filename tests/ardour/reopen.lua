-- The saved session reopened in a fresh host process: the plug-in and its
-- parameters must be back as they were.
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
local s = load_session("@DIR@/session", "session")
assert(s, "no session")
local p = s:route_by_name("Guitar"):nth_plugin(0)
assert(not p:isnil(), "the plug-in is gone")
print("name", p:display_name())
print("bass", ARDOUR.LuaAPI.get_processor_param(p, @OFFSET@ + 2))
print("channel", ARDOUR.LuaAPI.get_processor_param(p, @OFFSET@ + 8))
close_session()
