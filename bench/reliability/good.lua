-- The good mix: what the app and a paired phone ask for, with the right tokens.
-- Environment: PARVOX_CONTROL_TOKEN, PARVOX_DEVICE_TOKEN.
local control = os.getenv("PARVOX_CONTROL_TOKEN")
local device = os.getenv("PARVOX_DEVICE_TOKEN")
local requests = {}

function init(args)
  local c = { ["Authorization"] = "Bearer " .. control }
  local d = { ["Authorization"] = "Bearer " .. device }
  requests = {
    wrk.format("GET", "/internal/devices", c),
    wrk.format("GET", "/internal/channels", c),
    wrk.format("GET", "/health"),
    wrk.format("GET", "/v1/channels", d),
    wrk.format("GET", "/v1/me", d),
  }
end

local i = 0
function request()
  i = i + 1
  return requests[(i % #requests) + 1]
end
