-- Run by ardour7-lua (headless Ardour) on the JACK backend, in two steps
-- (STEP):
--
--   create: a new session with a tempo map and one MIDI track that holds the
--           plug-in under test (VST3 or LV2) and after it the probe
--           (tests/plugin/ardour_probe.lua, found among the user's scripts),
--           and a range for the loop; saved and closed.
--   roll:   the saved session (whose plug-in state and loop range the caller
--           may have changed) is opened and plays a plan of rolls; then it
--           prints the sample of every beat of its tempo map, and every MIDI
--           event that the probe saw, with the sample in the song where the
--           session played it.
--
-- A VST3 plug-in's state is handed over by opening a saved session rather
-- than by loading a preset: Ardour 7.3 holds its processing lock while it
-- loads a preset, and a plug-in that asks Ardour to re-read its parameters
-- then (as every JUCE plug-in does) waits for that lock for ever.
--
-- Environment: STEP, SESSION_DIR, PLUGIN_NAME (create; for LV2 its URI),
-- PLUGIN_TYPE (create: VST3 or LV2), TEMPO_MAP (create: the tempo from the
-- start, then points beat:bpm, such as "120 4:120~ 12:137", where a point
-- beat:bpm~ ramps on to the next point's tempo; a tempo written bpm/8 counts
-- eighth notes a minute, as a tempo marker may), METERS (create: the meter
-- from the start, then points beat:n/d on bar lines, such as "3/4 6:4/4";
-- 4/4 when empty; beats are quarter notes throughout), LOOP (create: from-to in
-- beats, the range that becomes the session's loop), PLAN (roll: rolls from
-- beat to beat, as "0.15-2,23.65-30 6.15-10.5*3": a comma is a jump while
-- rolling, from-to*N the session's loop played N times), FRESH_PRESET (roll:
-- a fresh instance for every roll but the first, see below).

io.stdout:setvbuf("no")

local step = assert(os.getenv("STEP"), "STEP")
local sessionDir = assert(os.getenv("SESSION_DIR"), "SESSION_DIR")
local source = ARDOUR.TransportRequestSource.TRS_UI

AudioEngine:set_backend("JACK", "", "")
AudioEngine:start(false)
if not AudioEngine:running() then
  print("the audio engine did not start")
  os.exit(2)
end

local function atBeat(beat)
  return Temporal.timepos_t.from_ticks(math.floor(beat * 1920 + 0.5))
end

if step == "create" then
  local pluginName = assert(os.getenv("PLUGIN_NAME"), "PLUGIN_NAME")
  local pluginType = (os.getenv("PLUGIN_TYPE") or "VST3") == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
  local tempos = os.getenv("TEMPO_MAP") or "120"

  if not create_session(sessionDir, "kelvane", 48000) then
    print("no session")
    os.exit(3)
  end

  -- Meters on bar lines, then tempo markers on beats (1920 ticks each), as
  -- a user places them (a tempo marker placed before the meters it follows
  -- moves when they are set); a ramped one ramps to the next marker's tempo,
  -- so it is ramped once every marker is in place.
  local tempoMap = Temporal.TempoMap.fetch_writable()
  for entry in (os.getenv("METERS") or ""):gmatch("%S+") do
    local beat, n, d = entry:match("^([%d.]+):(%d+)/(%d+)$")
    if beat == nil then
      n, d = entry:match("^(%d+)/(%d+)$")
    end
    tempoMap:set_meter(Temporal.Meter(tonumber(n), tonumber(d)), beat == nil and Temporal.timepos_t(0) or atBeat(tonumber(beat)))
    print("meter " .. entry)
  end
  local ramped = {}
  for entry in tempos:gmatch("%S+") do
    local beat, bpm, note, ramp = entry:match("^([%d.]+):([%d.]+)/?(%d*)(~?)$")
    if beat == nil then
      bpm, note = entry:match("^([%d.]+)/?(%d*)$")
    end
    bpm, note = tonumber(bpm), tonumber(note) or 4
    local point = tempoMap:set_tempo(Temporal.Tempo(bpm, bpm, note), beat == nil and Temporal.timepos_t(0) or atBeat(tonumber(beat)))
    if ramp == "~" then table.insert(ramped, point) end
    print("tempo " .. entry)
  end
  for _, point in ipairs(ramped) do
    tempoMap:set_ramped(point, true)
  end
  Temporal.TempoMap.update(tempoMap)

  local loop = os.getenv("LOOP")
  if loop ~= nil and loop ~= "" then
    local from, to = loop:match("^([%d.]+)-([%d.]+)$")
    Session:locations():add_range(atBeat(tonumber(from)), atBeat(tonumber(to)))
  end

  local midi = ARDOUR.DataType("midi")
  local tracks = Session:new_midi_track(ARDOUR.ChanCount(midi, 1), ARDOUR.ChanCount(midi, 1), false,
    ARDOUR.PluginInfo(), nil, nil, 1, "pattern", ARDOUR.PresentationInfo.max_order,
    ARDOUR.TrackMode.Normal, false, false)

  local plugin = ARDOUR.LuaAPI.new_plugin(Session, pluginName, pluginType, "")
  if plugin:isnil() then
    print("plug-in not found: " .. pluginName)
    close_session()
    os.exit(4)
  end
  tracks:front():add_processor_by_index(plugin, 0, nil, true)
  print("plug-in added: " .. plugin:name())

  local probe = ARDOUR.LuaAPI.new_luaproc(Session, "Kelvane probe")
  if probe:isnil() then
    print("no probe")
    close_session()
    os.exit(4)
  end
  tracks:front():add_processor_by_index(probe, 1, nil, true)

  -- With SECOND_PLUGIN_NAME (and SECOND_PLUGIN_TYPE): a second MIDI track,
  -- "pattern 2", with that plug-in and a probe of its own, so that one
  -- session holds two plug-ins (such as this program's VST3 and LV2).
  local secondName = os.getenv("SECOND_PLUGIN_NAME")
  if secondName ~= nil and secondName ~= "" then
    local secondType = os.getenv("SECOND_PLUGIN_TYPE") == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
    local second = Session:new_midi_track(ARDOUR.ChanCount(midi, 1), ARDOUR.ChanCount(midi, 1), false,
      ARDOUR.PluginInfo(), nil, nil, 1, "pattern 2", ARDOUR.PresentationInfo.max_order,
      ARDOUR.TrackMode.Normal, false, false)
    local secondPlugin = ARDOUR.LuaAPI.new_plugin(Session, secondName, secondType, "")
    local secondProbe = ARDOUR.LuaAPI.new_luaproc(Session, "Kelvane probe")
    if secondPlugin:isnil() or secondProbe:isnil() then
      print("plug-in or probe not found: " .. secondName)
      close_session()
      os.exit(4)
    end
    second:front():add_processor_by_index(secondPlugin, 0, nil, true)
    second:front():add_processor_by_index(secondProbe, 1, nil, true)
    print("plug-in added: " .. secondPlugin:name())
  end

  -- Saving asks every plug-in for its state: "saving" without "saved" after
  -- it is a host that died there.
  print("saving the session")
  Session:save_state("", false, false, false, false, false)
  print("session saved")
  close_session()
else
  local plan = assert(os.getenv("PLAN"), "PLAN")

  if not load_session(sessionDir, "kelvane") then
    print("the session did not open")
    os.exit(3)
  end
  local track = Session:route_by_name("pattern")
  local probe = nil
  for i = 0, 3 do
    local p = track:nth_plugin(i)
    if not p:isnil() and p:display_name() == "Kelvane probe" then probe = p end
  end
  if probe == nil then
    print("no probe")
    os.exit(4)
  end

  -- The samples the engine has run: the probe counts every cycle, rolling
  -- or not.
  local shmem = probe:to_insert():plugin(0):to_luaproc():shmem()
  local function engineRun() return shmem:atomic_get_int(1) end
  local rate = 48000 -- the session's, as the create step made it

  -- Waits, polling, until the condition holds. A busy machine runs the
  -- engine's cycles later, not fewer of them, so the limit is counted in the
  -- samples the engine has run since the wait began (`samples`, what the
  -- wait needs, plus ten seconds' worth), never in the wall clock's time;
  -- only an engine that ran nothing for a minute, or stopped (JACK drops a
  -- client it finds too slow), is given up on at once. A request the engine
  -- did not take (on a busy machine, just after the session opened) is made
  -- again each time it has run two seconds more. One that never comes says
  -- what it waited for and where the session stood.
  local function waitUntil(what, condition, request, samples)
    local budget = (samples or 0) + 10 * rate
    local start = engineRun()
    local seen, still, asked = start, 0, start
    while not condition() do
      local now = engineRun()
      if now - start >= budget or still >= 6000 or not AudioEngine:running() then
        print(string.format("waited in vain for %s: at sample %d, %s, the audio engine %s, %d samples run in the wait%s", what,
          Session:transport_sample(), Session:transport_rolling() and "rolling" or "standing",
          AudioEngine:running() and "running" or "stopped", now - start, still >= 6000 and ", none for a minute" or ""))
        return false
      end
      if now ~= seen then seen, still = now, 0 else still = still + 1 end
      if request ~= nil and now - asked >= 2 * rate then
        request()
        asked = now
      end
      ARDOUR.LuaAPI.usleep(10000)
    end
    return true
  end

  local function sampleAt(beat)
    return atBeat(beat):samples()
  end

  -- Locates to a place (rolling or not) and waits until the session is
  -- there: before where it was, or at or past the place.
  local function locateTo(beat, roll)
    local before = Session:transport_sample()
    local target = sampleAt(beat)
    local function request()
      Session:request_locate(target, false,
        roll and ARDOUR.LocateTransportDisposition.MustRoll or ARDOUR.LocateTransportDisposition.MustStop, source)
    end
    request()
    return waitUntil("a locate to beat " .. beat, function()
      local now = Session:transport_sample()
      return now >= target and (target >= before or now < before)
    end, request)
  end

  -- FRESH_PRESET: before every roll but the first, a fresh instance of the
  -- plug-in (PLUGIN_NAME, PLUGIN_TYPE), given its state by that preset, on a
  -- track of its own ("fresh <n>") with a probe, made while the transport
  -- stands; it plays that roll only (its track is switched off after it).
  -- Each roll prints the samples the first track's probe had run at its
  -- start and at its end ("roll <n> from run <a> to <b>").
  local freshPreset = os.getenv("FRESH_PRESET") or ""
  local freshProbes = {}
  local function addFresh(n)
    local midi = ARDOUR.DataType("midi")
    local tracks = Session:new_midi_track(ARDOUR.ChanCount(midi, 1), ARDOUR.ChanCount(midi, 1), false,
      ARDOUR.PluginInfo(), nil, nil, 1, "fresh " .. n, ARDOUR.PresentationInfo.max_order,
      ARDOUR.TrackMode.Normal, false, false)
    local pluginType = (os.getenv("PLUGIN_TYPE") or "VST3") == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
    local plugin = ARDOUR.LuaAPI.new_plugin(Session, assert(os.getenv("PLUGIN_NAME")), pluginType, freshPreset)
    local freshProbe = ARDOUR.LuaAPI.new_luaproc(Session, "Kelvane probe")
    if tracks:empty() or plugin:isnil() or freshProbe:isnil() then
      print("no fresh instance for roll " .. n)
      return false
    end
    local pi = plugin:to_insert():plugin(0)
    if pi:preset_by_label(freshPreset) == nil then
      print("the fresh instance has no preset " .. freshPreset)
      for _, p in ipairs(pi:get_presets()) do print("  preset: " .. p.label) end
      return false
    end
    local track = tracks:front()
    track:add_processor_by_index(plugin, 0, nil, true)
    track:add_processor_by_index(freshProbe, 1, nil, true)
    freshProbes[n] = { track = track, probe = freshProbe }
    return true
  end

  local ok = true
  local last = 0
  local rollNumber = -1
  for roll in plan:gmatch("%S+") do
    rollNumber = rollNumber + 1
    print("roll " .. roll)
    local function stop() Session:request_stop(false, false, source) end
    stop()
    ok = ok and waitUntil("a stop", function() return not Session:transport_rolling() end, stop)
    if freshPreset ~= "" and rollNumber > 0 then
      ok = ok and addFresh(rollNumber)
    end
    local runAtStart = engineRun()
    local first = true
    for stretch in roll:gmatch("[^,]+") do
      local from, to, passes = stretch:match("^([%d.]+)-([%d.]+)%*?(%d*)$")
      from, to, passes = tonumber(from), tonumber(to), tonumber(passes) or 1
      last = math.max(last, to)
      if passes > 1 then
        -- The session's own loop: it must be this range.
        local range = Session:locations():auto_loop_location()
        if range == nil or range:start():samples() ~= sampleAt(from) or range:_end():samples() ~= sampleAt(to) then
          print("the session has no loop from beat " .. from .. " to " .. to)
          os.exit(5)
        end
        ok = ok and locateTo(from, false)
        local function play()
          if not Session:transport_rolling() then Session:request_play_loop(true, true) end
        end
        play()
        local wraps, previous = 0, Session:transport_sample()
        ok = ok and waitUntil(passes .. " passes of the loop", function()
          local now = Session:transport_sample()
          if now < previous then wraps = wraps + 1 end
          previous = now
          return wraps >= passes
        end, play, 2 * passes * (sampleAt(to) - sampleAt(from)))
        Session:request_play_loop(false, false)
      elseif first then
        ok = ok and locateTo(from, false)
        local function roll() Session:request_roll(source) end
        roll()
        ok = ok and waitUntil("a roll from beat " .. from, function() return Session:transport_rolling() end, roll)
      else
        ok = ok and locateTo(from, true)
      end
      local target = sampleAt(to)
      ok = ok and waitUntil("beat " .. to, function() return Session:transport_sample() >= target end, nil,
        2 * math.max(0, target - Session:transport_sample()))
      first = false
    end
    stop()
    ok = ok and waitUntil("a stop", function() return not Session:transport_rolling() end, stop)
    -- Every block played before the stop has passed the probes once they
    -- have run a few more.
    local stoppedAt = engineRun()
    ok = ok and waitUntil("the probe to run on", function() return engineRun() - stoppedAt >= 8192 end)
    print(string.format("roll %d from run %d to %d", rollNumber, runAtStart, engineRun()))
    if freshProbes[rollNumber] ~= nil then
      freshProbes[rollNumber].track:set_active(false, nil)
    end
  end
  local ran = engineRun()
  ok = ok and waitUntil("the probe to run on", function() return engineRun() - ran >= 8192 end)
  if not ok then
    print("the session did not get there (at sample " .. tostring(Session:transport_sample()) .. ")")
  end

  for k = 0, math.ceil(last) + 1 do
    print(string.format("beat %d %d", k, sampleAt(k)))
  end

  -- Every MIDI event a probe noted, with the sample in the song, each line
  -- led by `mark` (empty for the first track's probe).
  local function printProbe(probeShmem, mark)
    local records = probeShmem:to_int(2):array()
    local run, at, rolling = 0, 0, 0
    for i = 0, probeShmem:atomic_get_int(0) - 1 do
      local r = i * 5
      if records[r + 1] == 0 then
        run, at, rolling = records[r + 2], records[r + 3], records[r + 5]
      else
        local offset = records[r + 2]
        print(string.format("%sframe=%d rolling=%d tframe=%d bytes=%02x %02x %02x", mark, run + offset, rolling, at + offset,
          records[r + 3], records[r + 4], records[r + 5]))
      end
    end
  end
  printProbe(shmem, "")

  -- The fresh instances' events, each line marked "fresh <n>".
  for n, fresh in pairs(freshProbes) do
    printProbe(fresh.probe:to_insert():plugin(0):to_luaproc():shmem(), "fresh " .. n .. " ")
  end

  -- A session with a second track ("pattern 2", see SECOND_PLUGIN_NAME):
  -- its probe's events too, each line marked "pattern 2".
  local second = Session:route_by_name("pattern 2")
  if not second:isnil() then
    local secondProbe = nil
    for i = 0, 3 do
      local p = second:nth_plugin(i)
      if not p:isnil() and p:display_name() == "Kelvane probe" then secondProbe = p end
    end
    if secondProbe == nil then
      print("no probe on pattern 2")
      os.exit(4)
    end
    printProbe(secondProbe:to_insert():plugin(0):to_luaproc():shmem(), "pattern 2 ")
  end

  -- SAVE=1: the session is saved again after the rolls (every plug-in asked
  -- for its state once more), then closed.
  if os.getenv("SAVE") == "1" then
    print("saving the session")
    Session:save_state("", false, false, false, false, false)
    print("session saved")
  end
  close_session()
  if not ok then os.exit(6) end
end

print("done")
