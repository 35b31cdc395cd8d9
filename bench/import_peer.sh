# The sqlite3 shell's way to import a results CSV into data/schema.sql, the peer that
# vexo-makedb's import is measured against: .import into a temporary table, then one
# INSERT…SELECT per table. Sourced by run.sh and import_cost.sh.
# import_peer_script ROOT CSV prints the script.
import_peer_script() {
  cat <<SQL
.read $1/data/schema.sql
.import --csv --schema temp $2 staging
INSERT INTO player (last_name, first_name, gender, country_code)
  SELECT last_name, first_name, gender, country_code FROM temp.staging
  GROUP BY last_name, first_name ORDER BY min(rowid);
INSERT INTO Match (match_name, match_type)
  SELECT match_name, stage FROM temp.staging GROUP BY match_name, stage ORDER BY min(rowid);
INSERT INTO Score (match_id, player_name, rank, score_text)
  SELECT Match.match_id, staging.last_name || ' ' || staging.first_name,
         CAST(staging.rank AS INTEGER), staging.score
  FROM temp.staging JOIN Match ON Match.match_name = staging.match_name
                               AND Match.match_type = staging.stage
  ORDER BY staging.rowid;
SQL
}
