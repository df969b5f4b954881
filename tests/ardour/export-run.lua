-- The session with the clip on the track, exported by the host's own export
-- (a 32-bit float WAV of the master bus) over the given range of samples.
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
local s = load_session("@DIR@/session", "session")
assert(s, "no session")
local n = 0
for r in s:route_by_name("Guitar"):to_track():playlist():region_list():iter() do
  print("region", r:name(), r:position():samples(), r:length():samples())
  n = n + 1
end
assert(n == 1, "the clip is not on the track")
local e = s:simple_export()
e:set_name("export")
e:set_folder("@DIR@/out")
e:set_range(0, @END@)
assert(e:set_preset("5d1c7a52-8a43-4c36-9d51-6f1b3e0e7a10"), "no export preset")
assert(e:run_export(), "export failed")
close_session()
print("exported")
