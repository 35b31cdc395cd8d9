-- The competition database that vexo reads. vexo never writes to it.

-- Competitors. vexo reads the first five columns by position, so keep this order; columns
-- added after country_code are ignored.
CREATE TABLE player (
    id           INTEGER PRIMARY KEY,
    last_name    TEXT NOT NULL,
    first_name   TEXT NOT NULL,
    gender       TEXT NOT NULL,
    country_code TEXT NOT NULL
);
-- "players" lists competitors by country code, then last name. The index holds every column,
-- so the list is read from it alone, without a lookup in the table per competitor; id comes
-- before the other columns so that competitors with the same country code and last name stay
-- in id order.
CREATE INDEX player_by_country ON player (country_code, last_name, id, first_name, gender);

-- One row per stage of a named match.
CREATE TABLE Match (
    match_id   INTEGER PRIMARY KEY,
    match_name TEXT NOT NULL,
    match_type TEXT NOT NULL CHECK (match_type IN ('Preliminary', 'Semifinal', 'Final'))
);
-- "result" compares lower(match_name) with the requested name folded the same way.
CREATE INDEX match_by_name ON Match (lower(match_name), match_type);

-- One row per competitor and stage. Scores are text with their two decimals ("555.90").
CREATE TABLE Score (
    score_id    INTEGER PRIMARY KEY,
    match_id    INTEGER NOT NULL REFERENCES Match (match_id),
    player_name TEXT NOT NULL,
    rank        INTEGER NOT NULL,
    score_text  TEXT NOT NULL
);
CREATE INDEX score_by_match ON Score (match_id);
